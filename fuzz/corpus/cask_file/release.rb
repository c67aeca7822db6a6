cask 'karstwell' do
  version '7.3.0,1600'
  sha256 '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08'
  signature 'c2lnbmF0dXJlIGJ5dGVz'

  url 'https://example.org/download/v7.3.0/Karstwell.zip'
  name 'Karstwell'
  desc 'PHP from Homebrew in the menu bar'

  app 'Karstwell.app'
end
